import { useEffect, useMemo, useRef, useState } from 'react';
import { coalesce } from '../../stores/answers';

/**
 * A slider bound to a native setting. Moving it shows the value at once and sends it through
 * `send` one call at a time (newer values wait, the last is always sent). While values are on
 * their way the slider keeps its own position; otherwise it follows `stored`.
 */
export function useSliderSetting(
  stored: number,
  send: (value: number) => Promise<unknown>,
  onError: (failure: unknown) => void,
): [number, (value: number) => void] {
  const [value, setValue] = useState(stored);
  const wanted = useRef<number | null>(null);
  const sendRef = useRef(send);
  const errorRef = useRef(onError);
  sendRef.current = send;
  errorRef.current = onError;

  const push = useMemo(
    () =>
      coalesce<number>(
        async (v) => {
          try {
            await sendRef.current(v);
          } finally {
            if (wanted.current === v) wanted.current = null;
          }
        },
        (failure) => errorRef.current(failure),
      ),
    [],
  );

  useEffect(() => {
    if (wanted.current === null) setValue(stored);
  }, [stored]);

  const change = (v: number) => {
    setValue(v);
    wanted.current = v;
    push(v);
  };
  return [value, change];
}
