<path d="M3 24.5 L11.3 3.5 L15.2 3.5 L23.5 24.5 L19 24.5 L17.1 19.4 L9.4 19.4 L7.5 24.5 Z M10.7 15.8 L15.8 15.8 L13.25 8.6 Z" fill="{{INK}}" fill-rule="evenodd"/>
<path d="M25.5 5 V25" stroke="{{ACCENT}}" stroke-width="2.2" stroke-linecap="round"/>
