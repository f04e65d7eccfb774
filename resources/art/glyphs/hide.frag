<circle cx="21.5" cy="21.5" r="6.3" fill="{{PAPER}}"/>
<circle cx="21.5" cy="21.5" r="5" fill="{{ACCENT}}"/>
<path d="M18.8 20.2 L21.5 23 L24.2 20.2" fill="none" stroke="{{PAPER}}" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>
