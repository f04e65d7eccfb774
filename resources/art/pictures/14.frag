<rect x="4" y="7" width="40" height="27" rx="3" fill="#37474f" stroke="#263238" stroke-width="2"/>
<rect x="8" y="11" width="32" height="19" rx="1" fill="#4fc3f7"/>
<path d="M8 24 L17 17 L24 22 L31 15 L40 21 V30 H8 Z" fill="#29b6f6"/>
<path d="M20 34 L18.5 40 H29.5 L28 34" fill="#90a4ae"/>
<rect x="13" y="40" width="22" height="3.5" rx="1.5" fill="#607d8b"/>
