<rect x="2" y="8" width="17" height="13" rx="3.5" fill="{{INK}}"/>
<path d="M18.5 12.5 L26 8.5 L26 20.5 L18.5 16.5 Z" fill="{{INK}}" stroke="{{INK}}" stroke-width="1.2" stroke-linejoin="round"/>
<circle cx="10.5" cy="14.5" r="3.2" fill="{{PAPER}}" fill-opacity="0.75"/>
<circle cx="10.5" cy="14.5" r="1.4" fill="{{INK}}"/>
