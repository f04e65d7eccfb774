<path d="M5 23 L24 6 L43 23" fill="none" stroke="#c0392b" stroke-width="4" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M10 21 V42 H38 V21 L24 9 Z" fill="#f6e3c5" stroke="#8d6e63" stroke-width="2" stroke-linejoin="round"/>
<rect x="20" y="29" width="8" height="13" rx="1" fill="#8d6e63"/>
<rect x="13.5" y="25" width="5" height="5" fill="#64b5f6" stroke="#8d6e63" stroke-width="1.2"/>
<rect x="29.5" y="25" width="5" height="5" fill="#64b5f6" stroke="#8d6e63" stroke-width="1.2"/>
<rect x="32" y="8" width="4.5" height="8" fill="#8d6e63"/>
