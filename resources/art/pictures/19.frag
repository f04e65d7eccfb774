<path d="M24 45 C24 45 9 28.5 9 18.5 C9 10 15.5 4 24 4 C32.5 4 39 10 39 18.5 C39 28.5 24 45 24 45 Z" fill="#e53935" stroke="#b71c1c" stroke-width="2" stroke-linejoin="round"/>
<circle cx="24" cy="18.5" r="6" fill="#ffffff"/>
