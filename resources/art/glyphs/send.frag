<path d="M2.5 13.5 L25.5 3 L19 25 L13.5 17.5 Z" fill="{{INK}}" stroke="{{INK}}" stroke-width="1.5" stroke-linejoin="round"/>
<path d="M13.5 17.5 L25.5 3" stroke="{{PAPER}}" stroke-width="1.6" stroke-linecap="round" stroke-opacity="0.8"/>
<path d="M13.5 17.5 L13 24 L16.2 21" fill="{{INK}}" stroke="{{INK}}" stroke-width="1.2" stroke-linejoin="round"/>
