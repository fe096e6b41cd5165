// Streams pieces of an answer into the chat's assistant message, either as Markdown (the real
// component) or as plain text through the same store and frame pacing, for the render benchmark.
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import type { ChatMessage } from "../conversation/store";
import { AssistantMessage, useFrameSnapshot } from "../screens/main-window";
import "../app/shell.css";

class MessageSource {
  private listeners = new Set<() => void>();
  private message: ChatMessage = { id: "answer", role: "assistant", content: "", pending: true };
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getSnapshot = () => this.message;
  append(piece: string) {
    this.message = { ...this.message, content: this.message.content + piece };
    for (const l of this.listeners) l();
  }
  finish() {
    this.message = { ...this.message, pending: false };
    for (const l of this.listeners) l();
  }
}

function View({ source, plain }: { source: MessageSource; plain: boolean }) {
  const message = useFrameSnapshot(source);
  if (plain) return <div className="answer plain">{message.content}</div>;
  return <AssistantMessage message={message} decide={() => {}} />;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

declare global {
  interface Window {
    streamInto(mode: "markdown" | "plain", pieces: string[], piecesPerFrame: number): Promise<number>;
    /** The answer's Markdown markup once streamed to its end, and as the whole answer renders it. */
    streamedMarkup(pieces: string[], piecesPerFrame: number): Promise<{ streamed: string; whole: string }>;
  }
}

/** Streams `pieces` at `piecesPerFrame` and reads the view once the answer is finished. */
async function streamToEnd<T>(
  mode: "markdown" | "plain",
  pieces: string[],
  piecesPerFrame: number,
  read: (view: HTMLElement) => T,
) {
  const element = document.getElementById("root")!;
  const root = createRoot(element);
  const source = new MessageSource();
  flushSync(() => root.render(<View source={source} plain={mode === "plain"} />));
  for (let i = 0; i < pieces.length; i += piecesPerFrame) {
    for (const piece of pieces.slice(i, i + piecesPerFrame)) source.append(piece);
    await nextFrame();
  }
  source.finish();
  await nextFrame();
  await nextFrame();
  const result = read(element);
  root.unmount();
  return result;
}

window.streamInto = (mode, pieces, piecesPerFrame) =>
  streamToEnd(mode, pieces, piecesPerFrame, (view) => view.textContent?.length ?? 0);

window.streamedMarkup = async (pieces, piecesPerFrame) => {
  const markup = (view: HTMLElement) => view.querySelector(".markdown")?.innerHTML ?? "";
  const streamed = await streamToEnd("markdown", pieces, piecesPerFrame, markup);
  const element = document.getElementById("root")!;
  const root = createRoot(element);
  const message: ChatMessage = { id: "answer", role: "assistant", content: pieces.join("") };
  flushSync(() => root.render(<AssistantMessage message={message} decide={() => {}} />));
  await nextFrame();
  const whole = markup(element);
  root.unmount();
  return { streamed, whole };
};
