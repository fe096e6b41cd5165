// Full-text search over the stored conversations, with the matched words marked.
export { ConversationSearch, type SearchHit, type SearchSource } from "./conversation-search";
export type { TextPart } from "./search-text";
