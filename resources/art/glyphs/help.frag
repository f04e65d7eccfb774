<path d="M9 10.5 A5 5 0 1 1 16.5 14.8 C15 15.6 14 16.6 14 18.6" fill="none" stroke="{{INK}}" stroke-width="3.2" stroke-linecap="round"/>
<circle cx="14" cy="23.5" r="2" fill="{{INK}}"/>
