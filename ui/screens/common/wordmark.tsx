import wordmarkUrl from "../../brand/tolva-wordmark-white.svg";

export function Wordmark({ height }: { height: number }) {
  return <img className="wordmark" src={wordmarkUrl} alt="Tolva" height={height} />;
}
