<path d="M7 19 L21 19" stroke="{{INK}}" stroke-width="3.4" stroke-linecap="round"/>
