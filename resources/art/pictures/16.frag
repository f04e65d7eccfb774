<g stroke="#f59f00" stroke-width="3.2" stroke-linecap="round">
  <path d="M24 3 V9 M24 39 V45 M3 24 H9 M39 24 H45 M9.2 9.2 L13.4 13.4 M34.6 34.6 L38.8 38.8 M9.2 38.8 L13.4 34.6 M34.6 13.4 L38.8 9.2"/>
</g>
<circle cx="24" cy="24" r="11" fill="#ffd43b" stroke="#f59f00" stroke-width="2"/>
