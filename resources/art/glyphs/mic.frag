<rect x="9.5" y="2" width="9" height="15" rx="4.5" fill="{{INK}}"/>
<rect x="11.3" y="4" width="2.2" height="8" rx="1.1" fill="{{PAPER}}" fill-opacity="0.55"/>
<path d="M5.5 12.5 A8.5 8.5 0 0 0 22.5 12.5" fill="none" stroke="{{INK}}" stroke-width="2.4" stroke-linecap="round"/>
<path d="M14 21 L14 25 M9 25.5 L19 25.5" stroke="{{INK}}" stroke-width="2.4" stroke-linecap="round"/>
