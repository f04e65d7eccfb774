<path d="M5.2 9 A10 10 0 1 1 4 14" fill="none" stroke="{{INK}}" stroke-width="2.4" stroke-linecap="round"/>
<path d="M1.5 7.5 L5.6 10.2 L8 5.8" fill="none" stroke="{{INK}}" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M14 8.5 L14 14.5 L18.5 17" fill="none" stroke="{{ACCENT}}" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>
