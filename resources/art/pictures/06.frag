<path d="M24 5 L44 40 H4 Z" fill="#f39c12" stroke="#c87f0a" stroke-width="2.5" stroke-linejoin="round"/>
<path d="M24 17 V29" stroke="#ffffff" stroke-width="4.5" stroke-linecap="round"/>
<circle cx="24" cy="34.5" r="2.7" fill="#ffffff"/>
