<path d="M9.2 13 L9.2 9.6 A4.8 4.8 0 0 1 18.8 9.6 L18.8 13" fill="none" stroke="{{INK}}" stroke-width="2.6" stroke-linecap="round"/>
<rect x="5.5" y="12.3" width="17" height="13" rx="2.6" fill="{{INK}}"/>
<circle cx="14" cy="17.4" r="2" fill="{{PAPER}}"/>
<path d="M14 18.4 L14 21.6" stroke="{{PAPER}}" stroke-width="1.9" stroke-linecap="round"/>
