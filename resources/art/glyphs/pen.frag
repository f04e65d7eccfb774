<path d="M5 23 L6.5 17 L19 4.5 L23.5 9 L11 21.5 Z" fill="{{INK}}" stroke="{{INK}}" stroke-width="1.2" stroke-linejoin="round"/>
<path d="M16.5 7 L21 11.5" stroke="{{PAPER}}" stroke-width="1.6"/>
<path d="M5 23 L6.5 17 L11 21.5 Z" fill="{{PAPER}}"/>
<path d="M5 23 L6 20 L8 22 Z" fill="{{INK}}"/>
