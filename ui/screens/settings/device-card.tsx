import type { DeviceInfo } from "../../bridge";
import { deviceCard } from "./model/device-card";

export function DeviceCard({ device }: { device: DeviceInfo | null }) {
  if (!device) return null;
  const card = deviceCard(device);
  return (
    <div className="device-card">
      <span className="device-initials" aria-hidden="true">
        {card.initials}
      </span>
      <span className="device-text">
        <span>{card.name}</span>
        <span className="muted small">{card.status}</span>
      </span>
    </div>
  );
}
