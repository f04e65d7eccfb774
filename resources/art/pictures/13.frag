<circle cx="24" cy="15.5" r="9" fill="#5c7cfa" stroke="#3b5bdb" stroke-width="2"/>
<path d="M7 43 C7 32 14.5 27 24 27 C33.5 27 41 32 41 43 Z" fill="#5c7cfa" stroke="#3b5bdb" stroke-width="2" stroke-linejoin="round"/>
<path d="M19 12.5 C20 10.5 22 9.5 24 9.5" fill="none" stroke="#ffffff" stroke-opacity="0.6" stroke-width="2" stroke-linecap="round"/>
