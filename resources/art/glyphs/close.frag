<path d="M8 8 L20 20 M20 8 L8 20" stroke="{{INK}}" stroke-width="3.4" stroke-linecap="round"/>
