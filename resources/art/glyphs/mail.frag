<rect x="2.5" y="6" width="23" height="16.5" rx="2.5" fill="{{INK}}"/>
<path d="M4 8 L14 15.5 L24 8" fill="none" stroke="{{PAPER}}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
