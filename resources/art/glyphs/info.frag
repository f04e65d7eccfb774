<circle cx="14" cy="6.5" r="2.4" fill="{{INK}}"/>
<path d="M10.5 11.5 L15.5 11.5 L15.5 22 M11 22.5 L19 22.5" fill="none" stroke="{{INK}}" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>
