// Answers drawn from Markdown. Loaded with import().
export { MarkdownAnswer, warmUpMarkdown } from "./markdown-answer";
