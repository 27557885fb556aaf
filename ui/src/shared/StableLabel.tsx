/**
 * A label as wide as the widest of the labels that take turns in its place, so that its control
 * keeps its size and the controls beside it stay where the pointer left them.
 */
export function StableLabel({ text, turns }: { text: string; turns: readonly string[] }) {
  return (
    <span className="inline-grid justify-items-center">
      <span className="col-start-1 row-start-1">{text}</span>
      {turns
        .filter((other) => other !== text)
        .map((other) => (
          // Drawn by the style sheet from the attribute: no text of its own for readers or tests.
          <span
            key={other}
            aria-hidden="true"
            data-sizer={other}
            className="invisible col-start-1 row-start-1 whitespace-nowrap after:content-[attr(data-sizer)]"
          />
        ))}
    </span>
  );
}
