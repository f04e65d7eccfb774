<path d="M16 4.5 L22 4.5 A3 3 0 0 1 25 7.5 L25 20.5 A3 3 0 0 1 22 23.5 L16 23.5" fill="none" stroke="{{INK}}" stroke-width="2.6" stroke-linecap="round"/>
<path d="M3 14 L17 14 M12 8.5 L17.5 14 L12 19.5" fill="none" stroke="{{INK}}" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>
