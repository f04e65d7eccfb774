<defs>
  <linearGradient id="logoBubble" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#58b7ff"/>
    <stop offset="1" stop-color="#2a6fdb"/>
  </linearGradient>
  <linearGradient id="logoWing" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffffff"/>
    <stop offset="1" stop-color="#dcecff"/>
  </linearGradient>
</defs>
<path d="M16 6 L48 6 A12 12 0 0 1 60 18 L60 38 A12 12 0 0 1 48 50 L31 50 L17 60 L19 50 L16 50 A12 12 0 0 1 4 38 L4 18 A12 12 0 0 1 16 6 Z" fill="url(#logoBubble)"/>
<path d="M12 9 L52 9 A8 8 0 0 1 58 14 L8 22 A9 9 0 0 1 12 9 Z" fill="#ffffff" fill-opacity="0.18"/>
<path d="M11 33 C17 27 24 26 29.5 29 C33 20 41 14.5 53 13.5 C46.5 17.5 42.5 22.5 40.5 29 C38.5 36.5 32 41 23.5 40 C19.5 39.5 15 37 11 33 Z" fill="url(#logoWing)"/>
<path d="M29.5 29 C31.5 31 34 32 37 31.5" fill="none" stroke="#2a6fdb" stroke-width="1.6" stroke-linecap="round" stroke-opacity="0.6"/>
<circle cx="19" cy="32" r="1.6" fill="#1d4f9e"/>
<path d="M11 33 L6.5 35 L12 35.5 Z" fill="#ffb43a"/>
