<path d="M5 19 H25 V9 L43 24 L25 39 V29 H5 Z" fill="#2f80ed" stroke="#1b5fbf" stroke-width="2" stroke-linejoin="round"/>
<path d="M8 22 H28 V15.5 L38 24" fill="none" stroke="#ffffff" stroke-opacity="0.45" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>
