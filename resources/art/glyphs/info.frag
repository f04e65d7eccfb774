<circle cx="14" cy="5.2" r="2.9" fill="{{INK}}"/>
<path d="M14 13.2 L14 22.8" fill="none" stroke="{{INK}}" stroke-width="4" stroke-linecap="round"/>
