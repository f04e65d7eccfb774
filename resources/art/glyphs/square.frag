<rect x="3.5" y="5" width="21" height="18" rx="1" fill="none" stroke="{{INK}}" stroke-width="2.8"/>
<rect x="22" y="20.5" width="5" height="5" fill="{{ACCENT}}"/>
