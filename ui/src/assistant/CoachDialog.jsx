// "Coach this prompt": a review of the editor text as suggestions; each rewritten prompt can be applied.
import { Button } from 'primereact/button';
import { ProgressSpinner } from 'primereact/progressspinner';
import { useCallback, useEffect, useRef, useState } from 'react';
import { readCoachSuggestions } from './invokeAssistant.js';
import {
  AssistantDialog,
  CreditsLine,
  ErrorBox,
  assistantStyles as styles,
  useAssistantCall,
  useAssistantInputs,
} from './AssistantFrame.jsx';

export function coachBody(prompt, firstModelKey) {
  const body = { currentPrompt: prompt };
  if (firstModelKey !== undefined) body.currentModel = firstModelKey;
  return body;
}

function SuggestionCard({ suggestion, onApply }) {
  return (
    <div className={styles.card}>
      {suggestion.title !== null && <strong className={styles.cardTitle}>{suggestion.title}</strong>}
      {suggestion.rationale !== null && <p className={styles.cardRationale}>{suggestion.rationale}</p>}
      {suggestion.rewrittenPrompt !== null ? (
        <pre className={styles.pre}>{suggestion.rewrittenPrompt}</pre>
      ) : (
        suggestion.diff !== null && <pre className={`${styles.pre} ${styles.diff}`}>{suggestion.diff}</pre>
      )}
      {suggestion.rewrittenPrompt !== null && (
        <div className={styles.cardActions}>
          <Button label="Apply this suggestion" icon="pi pi-check" size="small" onClick={onApply} />
        </div>
      )}
    </div>
  );
}

export default function CoachDialog({ visible, onClose, onSignInNeeded }) {
  const { prompt, selectedModels, apply } = useAssistantInputs();
  const [suggestions, setSuggestions] = useState(null);
  const call = useAssistantCall('coach', onSignInNeeded);

  const { reset } = call;
  const close = useCallback(() => {
    reset();
    setSuggestions(null);
    onClose();
  }, [reset, onClose]);

  // Each opening starts one call with the editor text of that moment.
  const latest = useRef(null);
  latest.current = { prompt, model: selectedModels[0], run: call.run, close };
  useEffect(() => {
    if (!visible) return;
    const { prompt: text, model, run, close: closeNow } = latest.current;
    setSuggestions(null);
    run({
      operation: 'coach',
      body: coachBody(text, model),
      onSuccess: (outcome) => {
        setSuggestions(readCoachSuggestions(outcome.result));
        return null;
      },
      fallback: 'Coach failed.',
      close: closeNow,
    });
  }, [visible]);

  let view;
  if (call.busy) {
    view = (
      <div className={styles.busy}>
        <ProgressSpinner style={{ width: '32px', height: '32px' }} strokeWidth="4" />
        <div>Quill Assistant is reviewing this prompt…</div>
      </div>
    );
  } else if (call.error) {
    view = <ErrorBox error={call.error} className={styles.coachError} />;
  } else if (suggestions && suggestions.length > 0) {
    view = (
      <>
        <p className={styles.secondary}>
          {suggestions.length} suggestion{suggestions.length === 1 ? '' : 's'}:
        </p>
        <div className={styles.cards}>
          {suggestions.map((s, i) => (
            <SuggestionCard key={i} suggestion={s} onApply={() => apply(s.rewrittenPrompt)} />
          ))}
        </div>
      </>
    );
  } else {
    view = <p className={styles.secondary}>No suggestions returned. Your prompt looks solid as-is.</p>;
  }

  return (
    <AssistantDialog visible={visible} onClose={close} title="Coach this prompt" width="50rem">
      {view}
      <CreditsLine figure={call.credits} className={styles.creditsGap} />
      <div className={styles.closeRow}>
        <Button label="Close" outlined autoFocus onClick={close} />
      </div>
    </AssistantDialog>
  );
}
