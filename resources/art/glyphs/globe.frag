<circle cx="14" cy="14" r="11" fill="none" stroke="{{INK}}" stroke-width="2.2"/>
<ellipse cx="14" cy="14" rx="4.8" ry="11" fill="none" stroke="{{INK}}" stroke-width="1.8"/>
<path d="M3.5 14 L24.5 14 M5.5 8.5 L22.5 8.5 M5.5 19.5 L22.5 19.5" stroke="{{INK}}" stroke-width="1.6"/>
