<circle cx="21.5" cy="9" r="6.3" fill="{{PAPER}}"/>
<circle cx="21.5" cy="9" r="5" fill="{{ACCENT}}"/>
<path d="M21.5 6 L21.5 12 M18.5 9 L24.5 9" stroke="{{PAPER}}" stroke-width="1.8" stroke-linecap="round"/>
