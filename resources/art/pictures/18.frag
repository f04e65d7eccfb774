<rect x="4" y="10" width="40" height="28" rx="3" fill="#fff3e0" stroke="#ef6c00" stroke-width="2.5"/>
<path d="M5.5 12 L24 27 L42.5 12" fill="none" stroke="#ef6c00" stroke-width="2.5" stroke-linejoin="round"/>
<path d="M5.5 36.5 L18.5 23 M42.5 36.5 L29.5 23" stroke="#ffb74d" stroke-width="2"/>
