<path d="M24 42 C24 42 5 30 5 17 C5 10 10 6 15.5 6 C19.5 6 22.5 8.5 24 11.5 C25.5 8.5 28.5 6 32.5 6 C38 6 43 10 43 17 C43 30 24 42 24 42 Z" fill="#e63950" stroke="#b5203a" stroke-width="2" stroke-linejoin="round"/>
<path d="M11 15 C11.5 12 13.5 10.5 16 10.5" fill="none" stroke="#ffffff" stroke-opacity="0.7" stroke-width="2.5" stroke-linecap="round"/>
