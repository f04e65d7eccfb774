<circle cx="24" cy="24" r="20" fill="#27ae60" stroke="#1e8449" stroke-width="2"/>
<path d="M13.5 24.5 L21 32 L35 17" fill="none" stroke="#ffffff" stroke-width="5" stroke-linecap="round" stroke-linejoin="round"/>
