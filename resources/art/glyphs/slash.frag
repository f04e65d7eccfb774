<path d="M4 4 L24 25" stroke="{{PAPER}}" stroke-width="5.5" stroke-linecap="round"/>
<path d="M4 4 L24 25" stroke="{{ACCENT}}" stroke-width="3" stroke-linecap="round"/>
