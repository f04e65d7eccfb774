<circle cx="24" cy="24" r="20" fill="#ffffff" stroke="#34495e" stroke-width="3.5"/>
<g stroke="#34495e" stroke-width="2.2" stroke-linecap="round">
  <path d="M24 7.5 V10.5 M24 37.5 V40.5 M7.5 24 H10.5 M37.5 24 H40.5"/>
</g>
<path d="M24 24 V13.5 M24 24 L31.5 28.5" stroke="#2f80ed" stroke-width="3.5" stroke-linecap="round"/>
<circle cx="24" cy="24" r="2.6" fill="#e74c3c"/>
