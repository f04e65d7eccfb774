<path d="M24 4 L29.6 17.2 L43.8 18.4 L33 27.8 L36.3 41.8 L24 34.4 L11.7 41.8 L15 27.8 L4.2 18.4 L18.4 17.2 Z" fill="#f5b700" stroke="#c98a00" stroke-width="2" stroke-linejoin="round"/>
<path d="M24 10 L27.6 19.6 L36 20.4" fill="none" stroke="#ffffff" stroke-opacity="0.55" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
