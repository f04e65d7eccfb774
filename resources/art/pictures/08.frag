<path d="M24 4 C14.5 4 9 11 9 18.5 C9 25 13.5 28 16 31.5 C17 33 17.5 34.5 17.5 36 H30.5 C30.5 34.5 31 33 32 31.5 C34.5 28 39 25 39 18.5 C39 11 33.5 4 24 4 Z" fill="#ffe066" stroke="#d4a600" stroke-width="2" stroke-linejoin="round"/>
<path d="M20 36 V27 L24 23 L28 27 V36" fill="none" stroke="#d4a600" stroke-width="1.8" stroke-linejoin="round"/>
<rect x="17.5" y="36" width="13" height="4" rx="1.2" fill="#8d99ae"/>
<rect x="18.5" y="40" width="11" height="4" rx="1.5" fill="#6c778c"/>
<path d="M15 15 C16 11 19 9 22 8.5" fill="none" stroke="#ffffff" stroke-width="2.5" stroke-linecap="round"/>
