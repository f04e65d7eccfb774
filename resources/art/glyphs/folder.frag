<path d="M2.5 7 A2.5 2.5 0 0 1 5 4.5 L11 4.5 L14 7.5 L23 7.5 A2.5 2.5 0 0 1 25.5 10 L25.5 21.5 A2.5 2.5 0 0 1 23 24 L5 24 A2.5 2.5 0 0 1 2.5 21.5 Z" fill="{{INK}}"/>
<path d="M2.5 12 L25.5 12 L25.5 21.5 A2.5 2.5 0 0 1 23 24 L5 24 A2.5 2.5 0 0 1 2.5 21.5 Z" fill="{{PAPER}}" fill-opacity="0.35"/>
<path d="M10 18 L18 18" stroke="{{PAPER}}" stroke-width="2" stroke-linecap="round"/>
