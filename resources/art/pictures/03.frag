<circle cx="24" cy="24" r="20" fill="#e74c3c" stroke="#b83227" stroke-width="2"/>
<path d="M16 16 L32 32 M32 16 L16 32" stroke="#ffffff" stroke-width="5" stroke-linecap="round"/>
