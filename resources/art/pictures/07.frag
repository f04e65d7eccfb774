<circle cx="24" cy="24" r="20" fill="#ffd43b" stroke="#e0a800" stroke-width="2"/>
<circle cx="17" cy="19.5" r="2.8" fill="#5b3a00"/>
<circle cx="31" cy="19.5" r="2.8" fill="#5b3a00"/>
<path d="M14.5 27 C17 35 31 35 33.5 27" fill="none" stroke="#5b3a00" stroke-width="3" stroke-linecap="round"/>
<circle cx="12.5" cy="27" r="2.5" fill="#ff8a65" fill-opacity="0.6"/>
<circle cx="35.5" cy="27" r="2.5" fill="#ff8a65" fill-opacity="0.6"/>
