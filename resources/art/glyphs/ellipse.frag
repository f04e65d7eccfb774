<ellipse cx="14" cy="14" rx="11" ry="9.5" fill="none" stroke="{{INK}}" stroke-width="2.8"/>
<circle cx="25" cy="14" r="2.4" fill="{{ACCENT}}"/>
