<circle cx="14" cy="14" r="10" fill="none" stroke="{{INK}}" stroke-width="4.5" stroke-dasharray="3.93 3.93"/>
<circle cx="14" cy="14" r="8" fill="{{INK}}"/>
<circle cx="14" cy="14" r="3.2" fill="{{PAPER}}"/>
