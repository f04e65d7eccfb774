<path d="M13 37 C6.5 37 4 32.5 4 29 C4 24.5 7.5 21.5 11.5 21.5 C12 14.5 17.5 10 24 10 C30 10 34.5 14 35.5 19.5 C40.5 19.5 44 23.5 44 28.5 C44 33.5 40.5 37 35.5 37 Z" fill="#e3f2fd" stroke="#64b5f6" stroke-width="2.5" stroke-linejoin="round"/>
<path d="M15 22 C15.5 18 18.5 15.5 22 15" fill="none" stroke="#ffffff" stroke-width="2.5" stroke-linecap="round"/>
