<rect x="3" y="3" width="22" height="15.5" rx="2.5" fill="{{PAPER}}" stroke="{{INK}}" stroke-width="2.2"/>
<path d="M7 13.5 C9 8 11 8 12.5 11.5 C14 15 16 14 17.5 9.5 L21 9.5" fill="none" stroke="{{ACCENT}}" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M9.5 19 L6.5 26 M18.5 19 L21.5 26 M14 19 L14 23" stroke="{{INK}}" stroke-width="2.2" stroke-linecap="round"/>
