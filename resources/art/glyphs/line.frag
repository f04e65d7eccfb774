<path d="M5.5 22.5 L22.5 5.5" stroke="{{INK}}" stroke-width="3" stroke-linecap="round"/>
<circle cx="5" cy="23" r="3" fill="{{ACCENT}}"/>
<circle cx="23" cy="5" r="3" fill="{{ACCENT}}"/>
