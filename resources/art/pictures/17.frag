<path d="M24 12 C18 8 11 8 4 10 V39 C11 37 18 37 24 41 C30 37 37 37 44 39 V10 C37 8 30 8 24 12 Z" fill="#ffffff" stroke="#2e7d32" stroke-width="2.5" stroke-linejoin="round"/>
<path d="M24 12 V41" stroke="#2e7d32" stroke-width="2"/>
<path d="M8.5 16 C12 15 16 15 19.5 16.5 M8.5 22 C12 21 16 21 19.5 22.5 M8.5 28 C12 27 16 27 19.5 28.5 M28.5 16.5 C32 15 36 15 39.5 16 M28.5 22.5 C32 21 36 21 39.5 22 M28.5 28.5 C32 27 36 27 39.5 28" fill="none" stroke="#81c784" stroke-width="1.8" stroke-linecap="round"/>
