<circle cx="24" cy="24" r="20" fill="#2f80ed" stroke="#1b5fbf" stroke-width="2"/>
<path d="M17.5 18.5 C17.5 10 30.5 10 30.5 18 C30.5 23.5 24 23.5 24 29" fill="none" stroke="#ffffff" stroke-width="4.5" stroke-linecap="round"/>
<circle cx="24" cy="35.5" r="2.8" fill="#ffffff"/>
