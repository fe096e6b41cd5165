// Addresses of the outside services the page talks to.
export { ANTHROPIC_API_BASE, OPENAI_API_BASE, TELEGRAM_API_BASE } from "./endpoints";
