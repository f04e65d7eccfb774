<path d="M15 24.5 L16 20 L24 12 L27.2 15.2 L19.2 23.2 Z" fill="{{ACCENT}}" stroke="{{PAPER}}" stroke-width="1.3" stroke-linejoin="round"/>
<path d="M15 24.5 L16 20 L19.2 23.2 Z" fill="{{PAPER}}"/>
