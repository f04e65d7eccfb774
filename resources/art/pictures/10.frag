<path d="M11 5 V44" stroke="#6b4f3a" stroke-width="3.5" stroke-linecap="round"/>
<path d="M12.5 7 C20 4 26 10 33 7 C36 6 38.5 6 41 7 V27 C38.5 26 36 26 33 27 C26 30 20 24 12.5 27 Z" fill="#2f9e44" stroke="#237032" stroke-width="2" stroke-linejoin="round"/>
<path d="M12.5 17 C20 14 26 20 33 17 C36 16 38.5 16 41 17" fill="none" stroke="#ffffff" stroke-width="3"/>
