<path d="M9 6 H39 C42 6 44 8 44 11 V29 C44 32 42 34 39 34 H22 L12 42 V34 H9 C6 34 4 32 4 29 V11 C4 8 6 6 9 6 Z" fill="#7e57c2" stroke="#5e35b1" stroke-width="2" stroke-linejoin="round"/>
<circle cx="15" cy="20" r="3" fill="#ffffff"/>
<circle cx="24" cy="20" r="3" fill="#ffffff"/>
<circle cx="33" cy="20" r="3" fill="#ffffff"/>
